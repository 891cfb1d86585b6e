#!/usr/bin/env bash
# Builds the Debian package from the build tree into a scratch folder, checks
# its contents and dependencies, unpacks it elsewhere and runs the tool from
# there (RUNPATHs are relative, so an unpacked tree works where it lies).
#   deb_test.sh BUILD_DIR SOURCE_DIR
. "$(dirname "$0")/common.sh"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >/dev/null
debs=("$work"/out/tiffjfif_*.deb)
[ -f "${debs[0]}" ] || fail "no tiffjfif_*.deb"
deb=${debs[0]}

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in usr/bin/tiffjfif usr/lib/libtiffjfif.so usr/lib/tiffjfif/host/libqzrut.so \
         usr/lib/tiffjfif/host/libqzrfut.so usr/lib/tiffjfif/host/libvozere.so \
         usr/lib/libhostkit.a usr/include/tiffjfif/host_abi.h usr/include/hostkit/session.h \
         usr/lib/cmake/tiffjfif/tiffjfifConfig.cmake usr/lib/pkgconfig/tiffjfif.pc \
         usr/share/man/man1/tiffjfif.1; do
  grep -qx "\./$f" <<<"$contents" || fail "the package lacks /$f"
done
# No stand-in host library outside its own folder.
if grep -E '/lib(qzrut|qzrfut|vozere)\.so' <<<"$contents" | grep -qv '/tiffjfif/host/'; then
  fail "a host library outside lib/tiffjfif/host"
fi
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libpng libtiff zlib1g; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

dpkg-deb -x "$deb" "$work/root"
out=$("$work/root/usr/bin/tiffjfif" info "$src/samples/sample.tif") || fail "unpacked tool: $out"
grep -q 'lines delivered: 64' <<<"$out" || fail "unpacked tool printed: $out"
echo "package $(basename "$deb"): contents, Depends and the unpacked tool are right"

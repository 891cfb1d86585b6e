#!/usr/bin/python3
"""Tests of check_archive.py on a local Dask cluster of two worker
processes: the joined report equals one `tiffjfif check --json` over the
same files (order aside), also when a worker is killed in the middle of a
task, whose work the scheduler gives to a worker again; nothing is lost or
counted twice.

    test_check_archive.py TIFFJFIF SOURCE_DIR

Exits 77 (skipped) when Dask is not installed, except under CI.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

try:
    from dask.distributed import Client, LocalCluster
except ImportError:
    print("python3-distributed is not installed")
    sys.exit(1 if os.environ.get("CI") else 77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_archive  # noqa: E402

failures = []


def expect(condition, what):
    print(("ok: " if condition else "FAILED: ") + what)
    if not condition:
        failures.append(what)


def by_file(report_text):
    objects = json.loads(report_text)
    return {o["file"]: o for o in objects}, len(objects)


def fixtures(source, root):
    """The committed fixtures, and a JPEG with damaged data and one cut short."""
    for sub in ("jpeg", "strips", "tiff"):
        shutil.copytree(os.path.join(source, "tests", "data", sub), os.path.join(root, sub),
                        ignore=shutil.ignore_patterns("*.sh", "*.py"))
    with open(os.path.join(source, "tests", "data", "jpeg", "c420.jpg"), "rb") as f:
        good = bytearray(f.read())
    scan = good.index(b"\xff\xda")
    scan += 2 + (good[scan + 2] << 8 | good[scan + 3])
    bad = bytearray(good)
    for i in range(scan + 100, scan + 110):
        bad[i] ^= 0x55
    os.makedirs(os.path.join(root, "damaged"))
    with open(os.path.join(root, "damaged", "flipped.jpg"), "wb") as f:
        f.write(bad)
    with open(os.path.join(root, "damaged", "cut.jpg"), "wb") as f:
        f.write(good[:scan + (len(good) - scan) // 2])


def main():
    tool, source = os.path.abspath(sys.argv[1]), sys.argv[2]
    work = tempfile.mkdtemp(prefix="tj-dask-")
    try:
        root = os.path.join(work, "archive")
        fixtures(source, root)
        single = subprocess.run([tool, "check", "--json", "--no-progress", root],
                                stdout=subprocess.PIPE, check=False)
        expected, count = by_file(single.stdout.decode())
        expect(count > 50 and len(expected) == count, "one run: %d files" % count)

        cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                               dashboard_address=None, silence_logs=50)
        with Client(cluster) as client:
            # Shards of the folder over the two workers.
            out = os.path.join(work, "shards")
            status = check_archive.run(client, tool, out, paths=[root], shards=5)
            with open(os.path.join(out, "report.json")) as f:
                got, n = by_file(f.read())
            expect(status == single.returncode, "status %d as one run's" % status)
            expect(n == count and got == expected, "five shards joined equal one run")

            # A list of files in chunks, with a worker killed while it runs
            # one: a slow tool keeps every task running for a while.
            listing = os.path.join(work, "files.txt")
            with open(listing, "w") as f:
                f.write("".join(path + "\n" for path in sorted(expected)))
            slow = os.path.join(work, "slow-tiffjfif")
            with open(slow, "w") as f:
                f.write('#!/bin/sh\n[ "$1" = check ] && sleep 1\nexec "%s" "$@"\n' % tool)
            os.chmod(slow, 0o755)
            out = os.path.join(work, "killed")
            result = {}
            job = threading.Thread(target=lambda: result.update(status=check_archive.run(
                client, slow, out, list_file=listing, chunk=10)))
            job.start()
            pids = client.run(os.getpid)
            killed = None
            deadline = time.time() + 30
            while killed is None and time.time() < deadline and job.is_alive():
                busy = [w for w, keys in client.processing().items() if keys and w in pids]
                if busy:
                    time.sleep(0.4)  # into the middle of the task
                    killed = pids[busy[0]]
                    os.kill(killed, signal.SIGKILL)
                else:
                    time.sleep(0.05)
            job.join(120)
            expect(killed is not None, "a worker was killed in the middle of a task")
            with open(os.path.join(out, "report.json")) as f:
                got, n = by_file(f.read())
            expect(result.get("status") == single.returncode, "status after the kill")
            expect(n == count, "every file once after the kill (%d of %d)" % (n, count))
            expect(got == expected, "the report after the kill equals one run")
            leftovers = [name for name in os.listdir(out) if name.startswith(".")]
            expect(not leftovers, "no attempt's file left behind: %s" % leftovers)
        cluster.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (7 - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Checks an archive with `tiffjfif check` across the workers of a Dask
cluster and joins the reports with `tiffjfif merge`.

The archive is given as folders and files that every worker reaches under
the same names (a shared file system), or as a list of files, one a line.
Folders are split into shards with `check --shard K/N`; a list is split
into chunks of files in list order. Each shard or chunk is one task: its
worker runs the tool and writes the report under a temporary name, renamed
when the tool has finished, so that an attempt that dies (a worker lost in
the middle) leaves nothing that is counted. The scheduler runs a lost task
again on another worker; the reports of the finished tasks are joined once
all are done. See README.md beside this script.
"""

import argparse
import ctypes
import os
import signal
import subprocess
import sys
import uuid

from dask.distributed import Client, LocalCluster, as_completed

# What `check` reports; 2 is a usage error, anything else a failure of the run.
CHECK_STATUSES = (0, 1, 3)


def _die_with_parent():
    """The tool ends when the worker that started it ends (Linux)."""
    try:
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except OSError:
        pass


def check_part(tool, args, out_dir, name, thumbnails=False):
    """One task: runs `tool check --json ARGS` and leaves NAME.json in
    out_dir once the tool has finished. With `thumbnails` the report holds
    the thumbnails a joined page needs (the shard's own page is dropped).
    Returns (name, path, status)."""
    final = os.path.join(out_dir, name + ".json")
    attempt = uuid.uuid4().hex
    temp = os.path.join(out_dir, ".%s.%s.part" % (name, attempt))
    page = os.path.join(out_dir, ".%s.%s.html" % (name, attempt))
    command = [tool, "check", "--json", "--no-progress"]
    if thumbnails:
        command += ["--html", page]
    try:
        with open(temp, "wb") as out:
            status = subprocess.call(command + args, stdout=out, preexec_fn=_die_with_parent)
        if status not in CHECK_STATUSES:
            raise RuntimeError("%s: tiffjfif check ended with status %d" % (name, status))
        os.replace(temp, final)
    finally:
        for leftover in (temp, page):
            if os.path.exists(leftover):
                os.unlink(leftover)
    return name, final, status


def read_list(path):
    with open(path, "rb") as f:
        return [os.fsdecode(line.rstrip(b"\r\n")) for line in f if line.strip()]


def plan(paths, list_file, shards, chunk, tool_args):
    """The tasks: (name, arguments of check) for every shard and chunk."""
    tasks = []
    if paths:
        for k in range(shards):
            tasks.append(("shard-%d-of-%d" % (k, shards),
                          tool_args + ["--shard", "%d/%d" % (k, shards), "--"] + paths))
    if list_file:
        files = read_list(list_file)
        for i in range(0, len(files), chunk):
            tasks.append(("list-%06d" % (i // chunk), tool_args + ["--"] + files[i:i + chunk]))
    return tasks


def run(client, tool, out_dir, paths=(), list_file=None, shards=None, chunk=1000,
        tool_args=(), html=None, retries=2, log=None):
    """Checks the archive on `client`'s cluster. Writes out_dir/report.json
    (and the page `html`, when given) and returns the exit status one
    `tiffjfif check` over everything would give."""
    os.makedirs(out_dir, exist_ok=True)
    tool_args = list(tool_args)
    if shards is None:
        shards = max(1, 4 * len(client.scheduler_info()["workers"]))
    tasks = plan(list(paths), list_file, shards, chunk, tool_args)
    futures = [client.submit(check_part, tool, args, out_dir, name, bool(html),
                             key="tiffjfif-" + name, pure=False, retries=retries)
               for name, args in tasks]
    reports = {}
    for future in as_completed(futures):
        name, path, status = future.result()
        reports[name] = path
        if log:
            log("%s: done (status %d)" % (name, status))
    # What attempts killed with their worker left: never counted, now removed.
    names = set(name for name, _ in tasks)
    for leftover in os.listdir(out_dir):
        parts = leftover.split(".")
        if leftover.startswith(".") and len(parts) == 4 and parts[1] in names:
            os.unlink(os.path.join(out_dir, leftover))
    merged = os.path.join(out_dir, "report.json")
    command = [tool, "merge", "--json"] + (["--html", html] if html else [])
    command += [reports[name] for name, _ in tasks]
    with open(merged + ".part", "wb") as out:
        status = subprocess.call(command, stdout=out)
    os.replace(merged + ".part", merged)
    return status


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                epilog="Options after -- go to tiffjfif check.")
    where = p.add_mutually_exclusive_group()
    where.add_argument("--scheduler", help="address of a running Dask scheduler")
    where.add_argument("--local", type=int, metavar="N",
                       help="start a cluster of N worker processes on this machine")
    p.add_argument("--tool", default="tiffjfif", help="the tiffjfif command on the workers")
    p.add_argument("--out", required=True, help="folder for the reports (shared by the workers)")
    p.add_argument("--list", dest="list_file", help="a file naming the files to check, one a line")
    p.add_argument("--shards", type=int, help="shards of the folders (default: 4 per worker)")
    p.add_argument("--chunk", type=int, default=1000, help="files of the list per task")
    p.add_argument("--html", help="also write the report page here")
    p.add_argument("paths", nargs="*", help="folders and files to check")
    argv = sys.argv[1:] if argv is None else argv
    tool_args = []
    if "--" in argv:
        at = argv.index("--")
        argv, tool_args = argv[:at], argv[at + 1:]
    a = p.parse_args(argv)
    if not a.paths and not a.list_file:
        p.error("nothing to check: give folders or files, or --list")
    if a.scheduler:
        client = Client(a.scheduler)
    else:
        cluster = LocalCluster(n_workers=a.local or os.cpu_count(), threads_per_worker=1,
                               dashboard_address=None)
        client = Client(cluster)
    with client:
        status = run(client, a.tool, a.out, a.paths, a.list_file, a.shards, a.chunk,
                     tool_args, a.html, log=lambda m: print(m, file=sys.stderr))
    print(os.path.join(a.out, "report.json"))
    return status


if __name__ == "__main__":
    sys.exit(main())

"""What every campaign shares: the command line's shard, the result file, the commit, and the
children, which run in process groups of their own so that any way out ends them all."""

import atexit
import hashlib
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

PROG = os.path.basename(sys.argv[0])


class Usage(Exception):
    """A command line or environment that cannot be used: one line, exit 2."""


def fail_usage(message):
    print(f"{PROG}: {message}", file=sys.stderr)
    sys.exit(2)


def whole(name, text, low=0, high=10**9):
    if not text.isdigit() or (len(text) > 1 and text[0] == "0") or len(text) > 10:
        raise Usage(f"{name} must be a whole number from {low} to {high}, not '{text}'")
    v = int(text)
    if not low <= v <= high:
        raise Usage(f"{name} must be a whole number from {low} to {high}, not '{text}'")
    return v


def jobs():
    return whole("JOBS", os.environ.get("JOBS", str(os.cpu_count())), 1, 4096)


def count_or_budget(shard, count, budget):
    """A campaign's size: a count, whose shards do the same work on every machine, or a time
    budget, which only an unsharded run takes. count is (flag, text, most), budget (name, text,
    default, most); returns the count and the budget, one of them None."""
    flag, text, most = count
    if text is not None:
        return whole(flag, text, 1, most), None
    if shard != (0, 1):
        raise Usage(f"a shard needs {flag} (a time budget does not split alike)")
    name, text, default, most = budget
    return None, whole(name, text or default, 1, most)


def parse_shard(flag):
    """(index, total) from --shard=I/N, else from GTEST_SHARD_INDEX/GTEST_TOTAL_SHARDS, else 0/1."""
    env_i, env_n = os.environ.get("GTEST_SHARD_INDEX"), os.environ.get("GTEST_TOTAL_SHARDS")
    if flag is not None:
        i, sep, n = flag.partition("/")
        if not sep:
            raise Usage(f"--shard must be I/N (shard I of N, from 0), not '{flag}'")
        index, total = whole("--shard's I", i), whole("--shard's N", n, 1)
    elif env_i is not None or env_n is not None:
        if env_i is None or env_n is None:
            raise Usage("GTEST_SHARD_INDEX and GTEST_TOTAL_SHARDS go together; one is missing")
        index, total = whole("GTEST_SHARD_INDEX", env_i), whole("GTEST_TOTAL_SHARDS", env_n, 1)
    else:
        return 0, 1
    if index >= total:
        raise Usage(f"shard index {index} must be below the shard count {total}")
    return index, total


def shard_range(count, index, total):
    """The items [lo, hi) of shard index of total: contiguous, disjoint, covering 0..count-1."""
    return count * index // total, count * (index + 1) // total


def digest(obj):
    return hashlib.sha256(json.dumps(obj, sort_keys=True).encode()).hexdigest()[:16]


def commit(root):
    """The commit the work runs on, with "+dirty" when the tracked files differ from it."""
    try:
        head = subprocess.run(
            ["git", "-C", root, "rev-parse", "HEAD"], capture_output=True, text=True, check=True
        ).stdout.strip()
        dirty = subprocess.run(
            ["git", "-C", root, "status", "--porcelain", "--untracked-files=no"],
            capture_output=True,
            text=True,
            check=True,
        ).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"
    return head + ("+dirty" if dirty else "")


def write_json(path, doc):
    """Written to a temporary file beside the target and renamed over it when complete."""
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=folder, prefix=".tmp-", suffix=".json")
    try:
        umask = os.umask(0)
        os.umask(umask)
        os.fchmod(fd, 0o666 & ~umask)  # as a plain open would make it
        with os.fdopen(fd, "w") as f:
            json.dump(doc, f, indent=1, sort_keys=True)
            f.write("\n")
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


_groups = set()
_cleanups = []


def _end_children():
    for g in list(_groups):
        try:
            os.killpg(g, signal.SIGKILL)
        except OSError:
            pass
    _groups.clear()
    while _cleanups:
        try:
            _cleanups.pop()()
        except Exception as e:  # a clean-up that fails must not hide the others
            print(f"{PROG}: clean-up: {e}", file=sys.stderr)


class Interrupted(Exception):
    def __init__(self, signum):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


_pending = []


def _on_signal(signum, _frame):
    # Children first, so that nothing keeps writing; the campaign then closes its result.
    for g in list(_groups):
        try:
            os.killpg(g, signal.SIGKILL)
        except OSError:
            pass
    if not _pending:
        _pending.append(signum)
        raise Interrupted(signum)


def start():
    """Starts a campaign's work: from here on, every exit and each of the signals ends its
    children. Returns the start time."""
    atexit.register(_end_children)
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, _on_signal)
    return time.time()


def at_exit(fn):
    _cleanups.append(fn)


def run(cmd, timeout=None, **kw):
    """Runs cmd in a process group of its own; on timeout the whole group is killed.
    Returns (returncode or None on timeout, stdout text if captured)."""
    p = subprocess.Popen(cmd, start_new_session=True, **kw)
    _groups.add(p.pid)
    try:
        out, _ = p.communicate(timeout=timeout)
        return p.returncode, out
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate()
        return None, None
    finally:
        try:
            os.killpg(p.pid, signal.SIGKILL)  # whatever it left behind in its group
        except OSError:
            pass
        _groups.discard(p.pid)


def quiet(cmd, timeout=None, **kw):
    return run(cmd, timeout, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)[0]


def result_doc(kind, catalogue, shard, root, started):
    index, total = shard
    return {
        "campaign": kind,
        "catalogue": catalogue,
        "catalogue_digest": digest(catalogue),
        "shard": {"index": index, "total": total},
        "commit": commit(root),
        "host": os.uname().nodename,
        "started": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(started)),
        "status": "running",
        "items": [],
    }


def finish(doc, started, status, out):
    doc["status"] = status
    doc["seconds"] = round(time.time() - started, 3)
    if out:
        write_json(out, doc)

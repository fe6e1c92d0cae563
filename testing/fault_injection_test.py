#!/usr/bin/python3
"""Runs the runner's fixtures many times under random faults and checks the rules that must
hold whatever happens: the exit status says failure unless every output is complete and valid,
a file that existed is untouched or replaced by a complete document, the verdict line agrees
with the exit status, no temporary file and no process is left behind.

    fault_injection_test.py FIXTURE CRASH_FIXTURE SLOW_FIXTURE [--runs=N] [--seed=S]

Each run's faults are drawn from its own seed; a failing run prints the seed, the command line
and what it broke, and --seed=S runs that one again."""
import json
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree

SANITIZED = bool(os.environ.get("LCC_SANITIZE"))
YESTERDAY = "yesterday's record\n"
SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGPIPE]
CLEAN_ENV = {
    k: v
    for k, v in os.environ.items()
    if not k.startswith(("GTEST_", "BENCHMARK_", "TESTBRIDGE_"))
    and k not in ("XML_OUTPUT_FILE", "TEST_PREMATURE_EXIT_FILE", "CPUPROFILE")
}


class Output:
    """One output of a run: its flag, the format of what it holds and how its path was made."""

    def __init__(self, flag, fmt, path, kind):
        self.flag, self.fmt, self.path, self.kind = flag, fmt, path, kind
        self.existed = kind in ("existing", "symlink")
        self.read = None  # what a FIFO's reader got

    def arg(self):
        return self.flag + self.path


def valid(fmt, text):
    """Whether text is a whole document of the format."""
    try:
        if fmt == "json":
            json.loads(text)
        elif fmt == "xml":
            xml.etree.ElementTree.fromstring(text)
        elif fmt == "heap":
            return text.startswith("heap profile:") and "MAPPED_LIBRARIES:" in text
        return True
    except (ValueError, xml.etree.ElementTree.ParseError):
        return False


def draw(rng, tmp, fixtures):
    """A random run: the fixture, its flags, its outputs, and the faults to inject."""
    fixture, crash, slow = fixtures
    which = rng.choice(["plain", "plain", "crash", "slow"])
    if which == "crash" and SANITIZED:
        which = "plain"  # the sanitizers report a crash themselves, leaving the files open
    exe = {"plain": fixture, "crash": crash, "slow": slow}[which]
    args = [
        rng.choice(["--gtest_filter=TestPasses", "--gtest_filter=-*", "--gtest_filter=*"]),
        "--benchmark_filter=" + rng.choice([".", "Three|Sizes", "Quick"]),
        "--benchmark_min_time=" + rng.choice(["1x", "50x", "20000x"]),
        "--timeout=" + rng.choice(["1s", "3s", "10m"]),
    ]
    if which == "crash":
        args[0] = rng.choice(["--gtest_filter=TestNullDereference", "--gtest_filter=TestThrows"])
    outputs = []
    wanted = [
        ("--benchmark_out=", "json"),
        ("--gtest_output=json:", "json"),
        ("--gtest_output=xml:", "xml"),
        ("--memprofile=", "heap"),
    ]
    for flag, fmt in rng.sample(wanted, rng.randint(0, 3)):
        if flag.startswith("--gtest_output") and any(
            o.flag.startswith("--gtest_output") for o in outputs
        ):
            continue
        kind = rng.choice(
            ["new", "existing", "existing", "symlink", "fifo", "fifo-unread", "full", "doomed"]
        )
        name = "out%d.%s" % (len(outputs), fmt)
        path = os.path.join(tmp, name)
        if kind in ("existing", "symlink"):
            target = os.path.join(tmp, "real-" + name)
            with open(target, "w") as f:
                f.write(YESTERDAY)
            if kind == "symlink":
                os.symlink(target, path)
            else:
                os.rename(target, path)
        elif kind.startswith("fifo"):
            os.mkfifo(path)
        elif kind == "full":
            path = "/dev/full"
        elif kind == "doomed":  # its folder is deleted during the run
            os.makedirs(os.path.join(tmp, "doomed"), exist_ok=True)
            path = os.path.join(tmp, "doomed", name)
        outputs.append(Output(flag, fmt, path, kind))
    if outputs and rng.random() < 0.1:  # the same path twice
        twin = outputs[0]
        flag = "--memprofile=" if twin.flag != "--memprofile=" else "--benchmark_out="
        outputs.append(Output(flag, "any", twin.path, "twin"))
    faults = {
        "stdout": rng.choice(["pipe", "pipe", "full", "file"]),
        "signals": [
            (rng.choice(SIGNALS), rng.uniform(0, 0.4)) for _ in range(rng.choice([0, 1, 1, 2]))
        ],
        "limit": rng.choice(
            [
                None,
                None,
                None,
                ("nofile", rng.randint(5, 12)),
                ("fsize", rng.randint(1, 8) * 512),
                ("as", rng.randint(16, 400) << 20),
            ]
        ),
        "doom_after": rng.uniform(0, 0.3),
    }
    if SANITIZED and faults["limit"] and faults["limit"][0] in ("nofile", "as"):
        # The sanitizers' runtime needs files of its own to report, and reserves more address
        # space than any such limit leaves.
        faults["limit"] = None
    if which == "slow" and not faults["signals"]:
        faults["signals"] = [(rng.choice(SIGNALS), rng.uniform(0.05, 0.5))]
    return exe, args + [o.arg() for o in outputs], outputs, faults


def run_once(seed, fixtures):
    """Runs the run drawn from seed; the list of rules it broke, and its description."""
    rng = random.Random(seed)
    with tempfile.TemporaryDirectory() as tmp:
        exe, args, outputs, faults = draw(rng, tmp, fixtures)
        what = "seed=%d: %s %s faults=%s" % (seed, os.path.basename(exe), " ".join(args), faults)
        return check(tmp, exe, args, outputs, faults), what


def start(exe, args, faults, tmp):
    limit = faults["limit"]

    def limits():
        if limit:
            kind = {
                "nofile": resource.RLIMIT_NOFILE,
                "fsize": resource.RLIMIT_FSIZE,
                "as": resource.RLIMIT_AS,
            }[limit[0]]
            resource.setrlimit(kind, (limit[1], limit[1]))

    stdout = {
        "pipe": subprocess.PIPE,
        "full": open("/dev/full", "w"),
        "file": open(os.path.join(tmp, "stdout.txt"), "w"),
    }[faults["stdout"]]
    return subprocess.Popen(
        [exe, *args],
        stdout=stdout,
        stderr=subprocess.PIPE,
        env=CLEAN_ENV,
        preexec_fn=limits,
        start_new_session=True,
    )


def readers(outputs):
    """Threads that read the FIFOs that have a reader."""
    threads = []
    for o in outputs:
        if o.kind != "fifo":
            continue

        def read(o=o):
            fd = os.open(o.path, os.O_RDONLY | os.O_NONBLOCK)
            chunks, deadline = [], time.monotonic() + 30
            os.set_blocking(fd, True)
            # The writer opens it only once the command line is checked, or never.
            while time.monotonic() < deadline:
                chunk = os.read(fd, 1 << 16)
                if chunk:
                    chunks.append(chunk)
                elif writer_gone(o):
                    break
                else:
                    time.sleep(0.01)
            os.close(fd)
            o.read = b"".join(chunks).decode(errors="replace")

        o.done = threading.Event()
        t = threading.Thread(target=read, daemon=True)
        t.start()
        threads.append(t)
    return threads


def writer_gone(o):
    return o.done.is_set()


def check(tmp, exe, args, outputs, faults):
    broken = []
    fifo_threads = readers(outputs)
    p = start(exe, args, faults, tmp)
    began = time.monotonic()
    timers = [threading.Timer(delay, p.send_signal, (sig,)) for sig, delay in faults["signals"]]
    if any(o.kind == "doomed" for o in outputs):
        timers.append(
            threading.Timer(
                faults["doom_after"], shutil.rmtree, (os.path.join(tmp, "doomed"), True)
            )
        )
    for t in timers:
        t.start()
    try:
        out, err = p.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        out, err = p.communicate()
        broken.append("did not end within 60 s")
    for t in timers:
        t.cancel()
        t.join()  # a folder's deletion under way ends before anything is checked
    for o in outputs:
        if hasattr(o, "done"):
            o.done.set()
    for t in fifo_threads:
        t.join(5)
    rc = p.returncode
    try:
        os.killpg(p.pid, 0)
        broken.append("a process of the run is still there")
        os.killpg(p.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    out = (out or b"").decode(errors="replace")
    err = err.decode(errors="replace")
    if faults["stdout"] == "file":
        with open(os.path.join(tmp, "stdout.txt")) as f:
            out = f.read()
    said = out + err
    if rc == 0 and "FAIL\t" in said:
        broken.append("exit status 0 beside a FAIL line")
    if rc not in (0, 2) and "ok  \t" in said and "FAIL\t" not in said:
        broken.append("exit status %d beside an ok line" % rc)
    if rc == 2 and len(err.strip().splitlines()) != 1:
        broken.append("a refusal is not one line: %r" % err[-300:])
    if rc is not None and rc < 0 and -rc == signal.SIGALRM:
        return broken  # the bound of a stop that could not finish: files may be left as they were
    for o in outputs:
        broken += check_output(o, rc)
    left = [name for root, _, names in os.walk(tmp) for name in names if name.startswith(".out")]
    if left:
        broken.append("temporary files left: %s" % left)
    if broken:
        broken.append(
            "exit status %s after %.2fs; stderr ends %r"
            % (rc, time.monotonic() - began, err[-400:])
        )
    return broken


def check_output(o, rc):
    """The rules for one output after a run that ended with status rc."""
    if o.kind in ("full", "twin", "fifo-unread"):
        return []
    if o.kind == "fifo":
        text = o.read or ""
        if rc == 0 and not valid(o.fmt, text):
            return ["%s: what the FIFO's reader got is not a whole document" % o.arg()]
        return []
    if o.kind == "doomed" and not os.path.exists(os.path.dirname(o.path)):
        return []
    if not os.path.exists(o.path):
        return ["%s: gone after exit status 0" % o.arg()] if rc == 0 or o.existed else []
    with open(o.path, errors="replace") as f:
        text = f.read()
    if o.existed and text == YESTERDAY:
        return ["%s: untouched after exit status 0" % o.arg()] if rc == 0 else []
    if not valid(o.fmt, text):
        return ["%s: not a whole document (%d bytes): %r" % (o.arg(), len(text), text[-200:])]
    return []


def main(argv):
    fixtures = argv[1:4]
    runs, seed = 60, None
    for a in argv[4:]:
        if a.startswith("--runs="):
            runs = int(a[len("--runs=") :])
        elif a.startswith("--seed="):
            seed = int(a[len("--seed=") :])
        else:
            print("fault_injection_test.py: unknown flag %s" % a, file=sys.stderr)
            return 2
    first = seed if seed is not None else random.SystemRandom().randrange(1 << 31)
    seeds = [seed] if seed is not None else [first + i for i in range(runs)]
    print("seeds %d..%d" % (seeds[0], seeds[-1]))
    failed = 0
    for s in seeds:
        broken, what = run_once(s, fixtures)
        if broken:
            failed += 1
            print("FAILED %s" % what)
            for b in broken:
                print("  " + b)
            print("  replay: %s %s --seed=%d" % (argv[0], " ".join(fixtures), s))
    print("%d of %d runs broke a rule" % (failed, len(seeds)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

"""The explorer's campaigns: random histories by seed (explore.sh) and the exhaustive walk by
the prefix of its first steps (exhaust.sh), each on a shard, with a JSON result."""

import argparse
import concurrent.futures
import os
import random
import re
import subprocess
import sys
import time

import common
from common import Usage

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.join(ROOT, "build", "default")
EXE = os.path.join(BUILD, "engine", "chain", "explore", "chain_explore")


def parser(prog):
    ap = argparse.ArgumentParser(prog=prog)
    ap.add_argument("--shard")
    ap.add_argument("--out")
    ap.add_argument("--dry_run", action="store_true")
    ap.error = lambda m: (_ for _ in ()).throw(Usage(m))
    return ap


def build():
    env = dict(os.environ)
    for k in ("GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS"):
        env.pop(k, None)
    # Tasks of one campaign may share a checkout: one build at a time.
    os.makedirs(os.path.join(ROOT, "build"), exist_ok=True)
    lock = ["flock", os.path.join(ROOT, "build", ".default.lock")]
    for cmd in (
        ["bash", os.path.join(ROOT, "scripts", "install-deps.sh")],
        ["cmake", "-S", ROOT, "--preset", "default"],
        [
            "cmake",
            "--build",
            BUILD,
            "-j" + os.environ.get("JOBS", str(os.cpu_count())),
            "--target",
            "chain_explore",
        ],
    ):
        rc, _ = common.run(lock + cmd, stdout=sys.stderr, cwd=ROOT, env=env)
        if rc != 0:
            raise Usage(f"{' '.join(cmd[:3])} failed")


def child_env(**extra):
    """The explorer must not shard its own tests: the campaign's shard is ours to deal out."""
    env = {
        k: v
        for k, v in os.environ.items()
        if k not in ("GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "EXPLORE_SHARD")
    }
    env.update(extra)
    return env


def properties():
    rc, out = common.run(
        [EXE, "--gtest_list_tests", "--gtest_filter=*Histories*"],
        stdout=subprocess.PIPE,
        text=True,
        env=child_env(),
    )
    props, suite = [], ""
    for line in (out or "").splitlines():
        if not line.startswith(" "):
            suite = line.strip()
        elif "Random" in line:
            props.append(suite + line.split()[0])
    if rc != 0 or not props:
        raise Usage(f"no random properties found in {EXE}")
    return props


def run_seed(k, prop, seed, batch, work):
    cex = os.path.join(work, "counterexamples", str(k))
    rc, out = common.run(
        [EXE, f"--gtest_filter={prop}"],
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
        env=child_env(RC_PARAMS=f"seed={seed} max_success={batch}", EXPLORE_COUNTEREXAMPLES=cex),
    )
    r = {"index": k, "property": prop, "seed": seed}
    if rc == 0:
        r.update(outcome="passed", histories=batch)
        return r
    m = re.search(r"Falsifiable after (\d+) tests", out or "")
    files = sorted(os.path.join(d, f) for d, _, fs in os.walk(cex) for f in fs)
    r.update(
        outcome="counterexample",
        histories=int(m.group(1)) if m else 0,
        files=[os.path.relpath(f, work) for f in files],
        replay=f'RC_PARAMS="seed={seed} max_success={batch}" {EXE} --gtest_filter={prop}',
    )
    with open(os.path.join(work, f"seed-{k}.log"), "w") as f:
        f.write(out or "")
    return r


def explore(argv):
    common.PROG = "explore.sh"
    ap = parser("explore.sh")
    ap.add_argument("minutes", nargs="?")
    ap.add_argument("--seeds")
    ap.add_argument("--seed_base", default="1")
    ap.add_argument("--batch", default="200")
    try:
        a = ap.parse_args(argv)
        shard = common.parse_shard(a.shard)
        jobs = common.jobs()
        workers = common.whole("WORKERS", os.environ.get("WORKERS", str(jobs)), 1, 4096)
        workers = min(workers, jobs)
        batch = common.whole("--batch", a.batch, 1, 10**7)
        base = common.whole("--seed_base", a.seed_base, 0, 2**62)
        if a.seeds is not None and a.minutes is not None:
            raise Usage("give MINUTES or --seeds, not both")
        seeds, minutes = common.count_or_budget(
            shard, ("--seeds", a.seeds, 10**7), ("MINUTES", a.minutes, "10", 10080)
        )
    except Usage as e:
        common.fail_usage(str(e))
    if a.dry_run:
        return 0
    started = common.start()
    work = os.path.join(BUILD, "explore-work", time.strftime("%Y%m%d-%H%M%S") + f"-{os.getpid()}")
    build()
    props = properties()
    os.makedirs(work, exist_ok=True)
    if seeds is None:
        # A time budget: fresh seeds until the deadline; a batch cut off there is not counted.
        base = random.SystemRandom().randrange(2**62)
        seeds = 10**7
    cat = {"kind": "random", "seed_base": base, "count": seeds, "batch": batch, "properties": props}
    lo, hi = common.shard_range(seeds, *shard)
    doc = common.result_doc("explore", cat, shard, ROOT, started)
    doc["range"] = [lo, hi]
    deadline = started + minutes * 60 if minutes else None
    print(
        f"explore.sh: {len(props)} properties, {workers} workers, "
        + (f"{minutes} min" if minutes else f"seeds {base + lo}..{base + hi - 1}")
        + f" (work: {work})",
        file=sys.stderr,
    )
    results, status = {}, "failed"
    try:
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            pending = {}
            k = lo
            while k < hi or pending:
                while (
                    k < hi
                    and len(pending) < workers
                    and (deadline is None or time.time() < deadline)
                ):
                    f = pool.submit(run_seed, k, props[k % len(props)], base + k, batch, work)
                    pending[f] = k
                    k += 1
                if not pending:
                    break
                done, _ = concurrent.futures.wait(
                    pending,
                    timeout=None if deadline is None else max(0, deadline - time.time()),
                    return_when=concurrent.futures.FIRST_COMPLETED,
                )
                for f in done:
                    results[pending.pop(f)] = f.result()
                if deadline is not None and time.time() >= deadline:
                    common._end_children()  # cut off by the deadline: not counted
                    break
        status = "complete" if minutes or len(results) == hi - lo else "failed"
    except common.Interrupted as e:
        status = "interrupted"
        print(f"explore.sh: interrupted by {e}", file=sys.stderr)
    doc["items"] = [results[i] for i in sorted(results) if results[i].get("outcome")]
    if minutes:
        doc["range"] = [lo, lo + len(doc["items"])]
        cat["count"] = len(doc["items"])
        doc["catalogue_digest"] = common.digest(cat)
    common.finish(doc, started, status, a.out)
    report_random(doc, props)
    if status != "complete":
        return 2
    return 1 if any(r["outcome"] != "passed" for r in doc["items"]) else 0


def report_random(doc, props):
    print(f"{'property':<70} {'histories':>12} counterexamples")
    for p in props:
        rs = [r for r in doc["items"] if r["property"] == p]
        print(
            f"{p:<70} {sum(r['histories'] for r in rs):>12} "
            f"{sum(r['outcome'] != 'passed' for r in rs)}"
        )
    for r in doc["items"]:
        if r["outcome"] != "passed":
            print(
                f"\ncounterexample of {r['property']} (seed {r['seed']}), replay with:\n"
                f"  {r['replay']}"
            )
            for f in r.get("files", []):
                print(f"  scenario file: {f}")


SHARD_LINE = re.compile(r"^exhaustive shard (.+) (\d+)/(\d+)((?: \d+:\d+:\d+)+)$")


def exhaust(argv):
    common.PROG = "exhaust.sh"
    ap = parser("exhaust.sh")
    ap.add_argument("depth", nargs="?", default="6")
    try:
        a = ap.parse_args(argv)
        shard = common.parse_shard(a.shard)
        depth = common.whole("DEPTH", a.depth, 1, 64)
        jobs = common.jobs()
    except Usage as e:
        common.fail_usage(str(e))
    if a.dry_run:
        return 0
    started = common.start()
    build()
    index, total = shard
    # The shard's part runs as `local` pieces of the walk at once: pieces I, I+N, ... of N*local
    # together are exactly shard I of N, whatever local is.
    local = min(jobs, 8)
    cat = {"kind": "exhaustive", "depth": depth, "count": total}
    doc = common.result_doc("exhaust", cat, shard, ROOT, started)
    doc["range"] = [index, index + 1]
    cex = os.path.join(BUILD, "explore-work", "exhaustive-counterexamples")
    status, models, failed, logs = "failed", {}, False, []
    try:
        with concurrent.futures.ThreadPoolExecutor(local) as pool:
            futs = [
                pool.submit(
                    common.run,
                    [EXE, "--gtest_filter=*EveryShortHistory*", "--gtest_brief=1"],
                    stdout=subprocess.PIPE,
                    stderr=subprocess.STDOUT,
                    text=True,
                    env=child_env(
                        EXPLORE_DEPTH=str(depth),
                        EXPLORE_SHARD=f"{index + total * p}/{total * local}",
                        EXPLORE_COUNTEREXAMPLES=cex,
                    ),
                )
                for p in range(local)
            ]
            for f in futs:
                rc, out = f.result()
                failed |= rc != 0
                logs.append(out or "")
                for line in (out or "").splitlines():
                    m = SHARD_LINE.match(line)
                    if m:
                        per = models.setdefault(m.group(1), {})
                        for cell in m.group(4).split():
                            d, h, s = cell.split(":")
                            c = per.setdefault(d, [0, 0])
                            c[0] += int(h)
                            c[1] += int(s)
        status = "complete"
    except common.Interrupted as e:
        status = "interrupted"
        print(f"exhaust.sh: interrupted by {e}", file=sys.stderr)
    files = re.findall(r"written as a scenario file: (\S+)", "\n".join(logs))
    item = {
        "index": index,
        "outcome": "counterexample" if failed else "passed",
        "models": {
            m: {
                "depths": {
                    d: {"histories": c[0], "states": c[1]}
                    for d, c in sorted(per.items(), key=lambda x: int(x[0]))
                }
            }
            for m, per in sorted(models.items())
        },
    }
    if files:
        item["files"] = files
    if failed:
        item["log"] = [
            l
            for log in logs
            for l in log.splitlines()
            if "Failure" in l or "counterexample" in l or "scenario file" in l
        ][:40]
    doc["items"] = [item] if status == "complete" else []
    common.finish(doc, started, status, a.out)
    for m, per in sorted(models.items()):
        h = sum(c[0] for c in per.values())
        s = sum(c[1] for c in per.values())
        print(f"exhaustive {m}: depth {depth}, {h} histories, {s} states (shard {index}/{total})")
    for line in item.get("log", []):
        print(line)
    print(f"exhaust.sh: {time.time() - started:.0f}s", file=sys.stderr)
    if status != "complete":
        return 2
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit({"explore": explore, "exhaust": exhaust}[sys.argv[1]](sys.argv[2:]))

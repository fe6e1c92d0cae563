"""Fuzzing campaigns: each libFuzzer target for a time (fuzz.sh SECONDS), or a fixed catalogue
of (target, seed) runs of a fixed number of inputs each, on a shard, each run with a corpus
folder of its own for the merge to combine."""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys

import common
from common import Usage

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
UNITS = re.compile(r"stat::number_of_executed_units:\s*(\d+)")


def replay_tests(build):
    """name -> (fuzzer, seed corpus), from CTest's replay entries ("NAME_replay EXE CORPUS")."""
    out = subprocess.run(
        ["ctest", "--test-dir", build, "--show-only=json-v1"], capture_output=True, text=True
    ).stdout
    found = {}
    for t in json.loads(out or '{"tests": []}').get("tests", []):
        cmd = t.get("command", [])
        if t["name"].endswith("_replay") and len(cmd) >= 2 and cmd[0].endswith("_replay"):
            found[t["name"][: -len("_replay")]] = (cmd[0][: -len("_replay")], cmd[1])
    return found


def main(argv):
    common.PROG = "fuzz.sh"
    ap = argparse.ArgumentParser(prog="fuzz.sh")
    ap.add_argument("seconds", nargs="?")
    ap.add_argument("targets", nargs="*")
    ap.add_argument("--shard")
    ap.add_argument("--out")
    ap.add_argument("--dry_run", action="store_true")
    ap.add_argument("--runs")
    ap.add_argument("--seeds", default="1")
    ap.add_argument("--seed_base", default="1")
    ap.error = lambda m: (_ for _ in ()).throw(Usage(m))
    try:
        a = ap.parse_args(argv)
        shard = common.parse_shard(a.shard)
        jobs = common.jobs()
        if a.runs is not None and a.seconds is not None:
            # fuzz.sh --runs=N [TARGET...]: the first positional is a target, not seconds.
            a.targets.insert(0, a.seconds)
            a.seconds = None
        runs, seconds = common.count_or_budget(
            shard, ("--runs", a.runs, 10**9), ("SECONDS", a.seconds, "60", 604800)
        )
        seeds = common.whole("--seeds", a.seeds, 1, 10**6)
        base = common.whole("--seed_base", a.seed_base, 1, 2**31 - 1 - 10**6)
        extra = os.environ.get("FUZZ_FLAGS", "").split()
        for f in extra:
            if not re.fullmatch(r"-\w+=\S*", f):
                raise Usage(f"FUZZ_FLAGS holds '{f}', not a libFuzzer -name=value option")
    except Usage as e:
        common.fail_usage(str(e))
    if a.dry_run:
        return 0
    started = common.start()
    build = os.environ.get("BUILD_DIR", os.path.join(ROOT, "build", "fuzz"))
    steps = [["bash", os.path.join(ROOT, "scripts", "install-deps.sh")]]
    if build == os.path.join(ROOT, "build", "fuzz"):
        steps.append(["cmake", "-S", ROOT, "--preset", "fuzz"])
    else:
        steps.append(
            [
                "cmake",
                "-S",
                ROOT,
                "-B",
                build,
                "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                "-DCMAKE_CXX_COMPILER=clang++",
                "-DLCC_FUZZ=ON",
                "-DLCC_SANITIZE=address,undefined",
            ]
        )
    for cmd in steps:
        if common.run(cmd, stdout=sys.stderr, cwd=ROOT)[0] != 0:
            common.fail_usage(f"{' '.join(cmd[:3])} failed")
    # CTest names the replay entries before they are built, but gives their commands only
    # after: build every fuzzer first, then read the commands.
    names = sorted(
        t[: -len("_replay")]
        for t in re.findall(
            r"^  Test\s+#\d+: (\S+_replay)$",
            subprocess.run(
                ["ctest", "--test-dir", build, "-N"], capture_output=True, text=True
            ).stdout,
            re.M,
        )
    )
    for w in a.targets:
        if w not in names:
            common.fail_usage(f"no fuzz target named '{w}'")
    names = sorted(set(a.targets)) if a.targets else names
    if not names:
        common.fail_usage(f"no fuzz targets found in {build}")
    built = common.run(
        [
            "cmake",
            "--build",
            build,
            "-j" + str(jobs),
            "--target",
            *[x for n in names for x in (n, n + "_replay")],
        ],
        stdout=sys.stderr,
    )[0]
    if built != 0:
        common.fail_usage("the fuzz targets do not build")
    found = replay_tests(build)
    for n in names:
        if n not in found:
            common.fail_usage(f"CTest has no replay command for {n}")

    items = [(n, base + k) for n in names for k in range(seeds)]
    cat = {
        "kind": "fuzz",
        "targets": names,
        "seeds": seeds,
        "seed_base": base,
        "runs": runs,
        "seconds": seconds,
        "count": len(items),
        "flags": extra,
    }
    lo, hi = common.shard_range(len(items), *shard)
    doc = common.result_doc("fuzz", cat, shard, ROOT, started)
    doc["range"] = [lo, hi]
    work = os.path.join(build, "fuzz-work")
    status, failed = "failed", False
    try:
        for i in range(lo, hi):
            name, seed = items[i]
            exe, corpus = found[name]
            # A corpus folder per run, so that what a run finds does not depend on its shard.
            run_dir = os.path.join(work, name, f"seed-{seed}")
            shutil.rmtree(run_dir, ignore_errors=True)  # each run starts from the seed corpus
            os.makedirs(os.path.join(run_dir, "corpus"), exist_ok=True)
            os.makedirs(os.path.join(run_dir, "artifacts"), exist_ok=True)
            limit = [f"-runs={runs}"] if runs else [f"-max_total_time={seconds}"]
            log = os.path.join(run_dir, "log.txt")
            print(
                f"fuzz.sh: {name} seed {seed} "
                + (f"for {runs} inputs" if runs else f"for {seconds}s")
                + f" (log: {log})",
                file=sys.stderr,
            )
            with open(log, "w") as f:
                # A slow input is a failure too: no decoder should take seconds on a few kB.
                rc, _ = common.run(
                    [
                        exe,
                        *limit,
                        f"-seed={seed}",
                        "-timeout=10",
                        "-print_final_stats=1",
                        f"-artifact_prefix={run_dir}/artifacts/",
                        *extra,
                        os.path.join(run_dir, "corpus"),
                        corpus,
                    ],
                    stdout=f,
                    stderr=subprocess.STDOUT,
                )
            with open(log) as f:
                text = f.read()
            units = UNITS.findall(text)
            ran = int(units[-1]) if units else 0
            crashes = sorted(os.listdir(os.path.join(run_dir, "artifacts")))
            outcome = "passed" if rc == 0 and ran > 0 else "failed"
            if rc == 0 and ran == 0:
                why = "ran no input"
            elif rc != 0:
                why = f"exit status {rc}" + (f", {len(crashes)} crashing inputs" if crashes else "")
            else:
                why = ""
            r = {
                "index": i,
                "target": name,
                "seed": seed,
                "inputs": ran,
                "outcome": outcome,
                "corpus": os.path.relpath(os.path.join(run_dir, "corpus"), build),
                "new_inputs": len(os.listdir(os.path.join(run_dir, "corpus"))),
            }
            if why:
                r["why"] = why
            if crashes:
                r["artifacts"] = [os.path.join(run_dir, "artifacts", c) for c in crashes]
            if outcome != "passed":
                failed = True
                print(text[-3000:], file=sys.stderr)
            doc["items"].append(r)
            print(
                f"{name} seed {seed}: {'ok' if outcome == 'passed' else 'FAILED, ' + why}, "
                f"{ran} inputs"
            )
        status = "complete"
    except common.Interrupted as e:
        status = "interrupted"
        print(f"fuzz.sh: interrupted by {e}", file=sys.stderr)
    common.finish(doc, started, status, a.out)
    if status != "complete":
        return 2
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

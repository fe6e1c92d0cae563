"""Combines the shards' result files of one campaign into one report. A clean report needs
every shard 0..N-1 present once, complete, on one commit, and their items together exactly the
catalogue's."""

import argparse
import json
import os
import sys

import common
from common import Usage

# What differs from machine to machine and run to run; the rest of an item is its work.
VOLATILE = {
    "seconds",
    "caught_by",
    "host",
    "corpus",
    "artifacts",
    "files",
    "log",
    "new_inputs",
    "replay",
}


def load(paths):
    files = []
    for p in paths:
        if os.path.isdir(p):
            files += sorted(
                os.path.join(p, f)
                for f in os.listdir(p)
                if f.endswith(".json") and not f.startswith(".")
            )
        else:
            files.append(p)
    docs, problems = [], []
    for f in files:
        try:
            with open(f) as fh:
                d = json.load(fh)
            d["shard"]["index"], d["shard"]["total"], d["campaign"], d["commit"]
            docs.append((f, d))
        except (OSError, ValueError, KeyError, TypeError) as e:
            problems.append(f"{f}: not a shard result ({e})")
    return docs, problems


def work(item):
    return {k: v for k, v in item.items() if k not in VOLATILE}


def totals(kind, items):
    t = {}
    if kind == "mutate":
        for r in items:
            t[r["outcome"]] = t.get(r["outcome"], 0) + 1
    elif kind == "explore":
        for r in items:
            p = t.setdefault(r["property"], {"histories": 0, "seeds": 0, "counterexamples": 0})
            p["histories"] += r["histories"]
            p["seeds"] += 1
            p["counterexamples"] += r["outcome"] != "passed"
    elif kind == "exhaust":
        for r in items:
            for m, per in r["models"].items():
                for d, c in per["depths"].items():
                    x = t.setdefault(m, {}).setdefault(d, {"histories": 0, "states": 0})
                    x["histories"] += c["histories"]
                    x["states"] += c["states"]
    elif kind == "fuzz":
        for r in items:
            x = t.setdefault(r["target"], {"runs": 0, "inputs": 0, "failed": 0})
            x["runs"] += 1
            x["inputs"] += r["inputs"]
            x["failed"] += r["outcome"] != "passed"
    return t


def findings(kind, items):
    if kind == "mutate":
        return [r["diff"] for r in items if r["outcome"] == "survived"]
    out = []
    for r in items:
        if r["outcome"] != "passed":
            what = r.get("why", r["outcome"])
            place = r.get("property") or r.get("target") or f"shard {r['index']}"
            out.append(
                f"{place} (item {r['index']}): {what}; "
                + ", ".join(r.get("files", []) + r.get("artifacts", []))
            )
    return out


def merge(docs, problems, expect, commit):
    kinds = {d["campaign"] for _, d in docs}
    if len(kinds) > 1:
        problems.append("results of different campaigns: " + ", ".join(sorted(kinds)))
    digests = {d["catalogue_digest"] for _, d in docs}
    if len(digests) > 1:
        problems.append("results of different catalogues (other paths, seeds or limits)")
    commits = {d["commit"] for _, d in docs}
    # Without --commit, the one most shards ran on; every other is named.
    ran = [d["commit"] for _, d in docs]
    want = commit or (max(sorted(commits), key=ran.count) if ran else None)
    for f, d in docs:
        if want and d["commit"] != want:
            problems.append(f"{f}: shard {d['shard']['index']} ran on {d['commit']}, not {want}")
        if d["commit"].endswith("+dirty") or d["commit"] == "unknown":
            problems.append(
                f"{f}: shard {d['shard']['index']} ran on a checkout that is not a "
                f"commit ({d['commit']})"
            )
    totals_seen = {d["shard"]["total"] for _, d in docs}
    n = expect or (max(totals_seen) if totals_seen else 0)
    if expect is None and len(totals_seen) > 1:
        problems.append("shards of different shard counts: " + ", ".join(map(str, totals_seen)))
    if not docs:
        problems.append("no shard results")
    by_index = {}
    for f, d in docs:
        i = d["shard"]["index"]
        if d["shard"]["total"] != n:
            problems.append(f"{f}: shard {i}/{d['shard']['total']} is not one of {n}")
            continue
        if i in by_index:
            problems.append(f"{f}: shard {i} given twice (also {by_index[i][0]})")
            continue
        by_index[i] = (f, d)
        if d.get("status") != "complete":
            problems.append(
                f"{f}: shard {i} is {d.get('status', 'without a status')} " "(failed or cut short)"
            )
    missing = [i for i in range(n) if i not in by_index]
    if missing:
        problems.append(f"missing shards of {n}: " + ", ".join(map(str, missing)))
    items = {}
    for i, (f, d) in sorted(by_index.items()):
        for r in d["items"]:
            if r["index"] in items:
                problems.append(f"{f}: item {r['index']} also in another shard")
            items[r["index"]] = r
    count = docs[0][1]["catalogue"].get("count") if docs else 0
    if not missing and count is not None and sorted(items) != list(range(count)):
        lost = sorted(set(range(count)) - set(items))
        problems.append(
            f"the shards ran {len(items)} of {count} items"
            + (f"; not run: {lost[:10]}" if lost else "")
        )
    ordered = [items[k] for k in sorted(items)]
    kind = docs[0][1]["campaign"] if docs else None
    return {
        "campaign": kind,
        "catalogue": docs[0][1]["catalogue"] if docs else None,
        "commit": want,
        "shards": n,
        "complete": not problems,
        "problems": problems,
        "totals": totals(kind, ordered),
        "findings": findings(kind, ordered),
        # The walk's pieces depend on the shard count; what they walked together does not.
        "work": totals(kind, ordered) if kind == "exhaust" else [work(r) for r in ordered],
        "items": ordered,
        "seconds": round(sum(d.get("seconds", 0) for _, d in docs), 3),
    }


def main(argv):
    common.PROG = "merge"
    ap = argparse.ArgumentParser(prog="merge")
    ap.add_argument("results", nargs="+", metavar="RESULT.json|FOLDER")
    ap.add_argument("--shards")
    ap.add_argument("--commit")
    ap.add_argument("--out")
    ap.error = lambda m: (_ for _ in ()).throw(Usage(m))
    try:
        a = ap.parse_args(argv)
        expect = common.whole("--shards", a.shards, 1) if a.shards else None
        for p in a.results:
            if not os.path.exists(p):
                raise Usage(f"no such file or folder: {p}")
    except Usage as e:
        common.fail_usage(str(e))
    docs, problems = load(a.results)
    m = merge(docs, problems, expect, a.commit)
    print(
        f"campaign {m['campaign']} on {m['commit']}: {m['shards']} shards, "
        f"{len(m['items'])} items, {m['seconds']:.0f}s of work"
    )
    print(json.dumps(m["totals"], indent=1, sort_keys=True))
    for f in m["findings"]:
        print(f"finding: {f}")
    for p in m["problems"]:
        print(f"INCOMPLETE: {p}")
    if a.out:
        try:
            common.write_json(a.out, m)
        except OSError as e:
            print(f"merge: cannot write {a.out}: {e}", file=sys.stderr)
            return 1
    if m["problems"]:
        print(f"merge: not a clean result: {len(m['problems'])} problems", file=sys.stderr)
        return 1
    if m["findings"]:
        print(f"merge: {len(m['findings'])} findings", file=sys.stderr)
        return 1
    print("merge: clean")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

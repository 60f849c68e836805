#!/usr/bin/env bash
# The sanitizer job: builds korvel with AddressSanitizer and
# UndefinedBehaviorSanitizer into .venv-asan (build folder build/asan, made
# afresh so the log shows every compile), checks that the flags reached the
# compiler, and runs the whole test suite under the sanitizer runtime,
# preloaded into the release Python 3.12. Any report, from the suite's own
# process or from a child interpreter a test starts (they inherit the
# environment), fails the job. Arguments go to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/python312.sh

python=$(find_python312)
build=build/asan
rm -rf "$build" .venv-asan
mkdir -p "$build"
"$python" -m venv .venv-asan
echo "sanitizer build: $build/build.log"
if ! .venv-asan/bin/python -m pip install -v \
        -Ccmake.define.KORVEL_SANITIZE=ON -Cbuild-dir="$build" -Cbuild.verbose=true -Cinstall.strip=false \
        ".[test]" >"$build/build.log" 2>&1; then
    tail -n 60 "$build/build.log" >&2
    exit 1
fi

# Every compile of a source must carry the three flags.
flags=(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
compiles=$(grep -E -- ' -c [^ ]*\.cpp( |$)' "$build/build.log" || true)
sources=$(grep -c . <<<"$compiles" || true)
if [ -z "$compiles" ]; then
    echo "sanitizer build: no compile command in $build/build.log" >&2
    exit 1
fi
for flag in "${flags[@]}"; do
    missing=$(grep -v -c -F -e " $flag " <<<"$compiles" || true)
    if [ "$missing" != 0 ]; then
        echo "sanitizer build: $missing of $sources compiles lack $flag" >&2
        exit 1
    fi
done
echo "sanitizer build: $sources sources compiled with ${flags[*]}"

compiler=${CXX:-c++}
preload=""
for runtime in libasan.so libubsan.so; do
    path=$("$compiler" -print-file-name="$runtime")
    if [ ! -e "$path" ]; then
        echo "sanitizer build: $compiler has no $runtime" >&2
        exit 1
    fi
    preload="$preload${preload:+:}$path"
done

reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
# PYTHONMALLOC=malloc: the interpreter's objects go through the sanitizer's
# allocator, so an overrun or a use after free of one is seen.
# detect_leaks=0: every allocation of ours is made on an interpreter stack, so a
# suppression for the interpreter's own leaks at exit hides ours too; the suite
# tests for leaked references and memory growth itself.
# quarantine_size_mb=0: freed memory is reused at once, so the memory-growth
# test measures the modules, not the quarantine.
# allocator_may_return_null=1: a huge request fails as MemoryError, as it does
# in the release build, instead of ending the run; max_allocation_size_mb makes
# every request past 8 GiB such a request (the boundary test's huge index
# ranges), as the address-space cap of the release build does.
# log_path: AddressSanitizer's reports of child interpreters are kept even where
# a test expects the child to fail. UndefinedBehaviorSanitizer, combined with
# it, writes to stderr whatever its log_path says; halt_on_error makes each of its
# reports end the process, and --capture=sys leaves the suite's stderr
# uncaptured at the descriptor, so a report is seen before the abort.
status=0
env LD_PRELOAD="$preload" PYTHONMALLOC=malloc \
    ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:abort_on_error=1:quarantine_size_mb=0:allocator_may_return_null=1:max_allocation_size_mb=8192:log_path=$reports/asan" \
    UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1" \
    .venv-asan/bin/pytest -p no:cacheprovider --capture=sys "$@" || status=$?
# A failed huge allocation leaves a warning in the log; only errors fail.
if compgen -G "$reports/*" >/dev/null; then
    if grep -q -e "ERROR: AddressSanitizer" -e "runtime error:" "$reports"/*; then
        for report in "$reports"/*; do
            echo "--- $report" >&2
            cat "$report" >&2
        done
        echo "sanitizer run: reports above" >&2
        exit 1
    fi
    echo "sanitizer run: no reports; warnings:"
    cat "$reports"/*
fi
exit "$status"

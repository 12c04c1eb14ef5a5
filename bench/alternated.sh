# Sourced by the benchmark scripts that time commands alternately: a scratch
# directory $work, removed on exit, holding bench/alternate.cpp built as
# $work/alternate; and peak_kib, the median peak resident memory of 5 runs.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
${CXX:-c++} -O2 -std=c++20 -o "$work/alternate" bench/alternate.cpp

peak_kib() {  # command...: the median peak of 5 runs
  for _ in 1 2 3 4 5; do
    /usr/bin/time -v "$@" 2>&1 >/dev/null </dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
  done | sort -n | sed -n 3p
}

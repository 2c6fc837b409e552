# Shared by the start-up benchmarks (sourced, never run).

now_ns() { date +%s%N; }

# The best of five starts of a program that does nothing, in microseconds: the
# floor any start-up figure is read against. $1 is a scratch folder.
trivial_start_us() {
  printf 'int main() { return 0; }\n' > "$1/trivial.cpp"
  c++ -O2 -o "$1/trivial" "$1/trivial.cpp"
  local best="" t0 t1 d
  for _ in 1 2 3 4 5; do
    t0=$(now_ns); "$1/trivial"; t1=$(now_ns)
    d=$(( (t1 - t0) / 1000 ))
    if [ -z "$best" ] || [ "$d" -lt "$best" ]; then best=$d; fi
  done
  echo "$best"
}

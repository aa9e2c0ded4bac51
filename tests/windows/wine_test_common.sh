# Shared by the Wine test scripts: counting failures, and Windows names of
# Linux files. Sourced, not run.

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The Windows name of a file: Wine's drive Z: is the root folder.
winpath() {
  local p
  p=$(realpath -m "$1")
  printf 'Z:%s' "${p//\//\\}"
}

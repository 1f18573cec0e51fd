# Shared by the tests that build images of their own (tests/kit, tests/image), sourced once ROOT
# is set: the project's set-up, a scratch folder removed at the end, and how such a test fails.
source "$ROOT/scripts/setup.sh"
set +e
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Ends the test with its reason, and the last lines of the build's log where there is one.
fail() { echo "FAIL: $*" >&2; [ -f "$work/log" ] && tail -20 "$work/log" >&2; exit 1; }
# A host path as Wine's drive Z: names it.
winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }

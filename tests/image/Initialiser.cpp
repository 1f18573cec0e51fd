// A fixture of the image test: an initialiser in the C runtime's table, which the program's start
// never runs. The build must stop on it.
namespace {
int initialised = 0;
void Initialise() { initialised = 1; }
}  // namespace

__attribute__((section(".CRT$XCU"), used)) void (*const quorvane_fixture_initialiser)() = Initialise;

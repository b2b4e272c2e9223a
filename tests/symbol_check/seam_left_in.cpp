// A program that keeps a test setter, as an unguarded one would in the release program.
namespace kestrom {
int g_value = 0;
void seam_left_in_for_test(int value) { g_value = value; }
}  // namespace kestrom

int main(int argc, char**) {
  kestrom::seam_left_in_for_test(argc);
  return kestrom::g_value == 0;
}

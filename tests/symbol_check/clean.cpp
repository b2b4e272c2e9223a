// A program with no test setter.
int main() { return 0; }

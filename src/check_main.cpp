// karvel-check's entry point.
#include "check.h"

int main(int argc, char** argv) {
  use_check_console();
  run_check(argc, argv);
}

// karvel's entry point.
#include "karvel.h"

int main(int argc, char** argv) {
  run_program(argc, argv);
}

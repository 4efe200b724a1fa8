// The program's entry point.
#include "app.h"

int main(int argc, char** argv) {
  run_program(argc, argv);
}

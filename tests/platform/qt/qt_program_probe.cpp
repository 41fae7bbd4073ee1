// Starts the window program with a body that opens nothing: exit code 0
// when the application could start, else what runQtProgram says.
#include "platform/qt/qt_program.h"

int main(int argc, char** argv) {
  return kestrova::runQtProgram(argc, argv, [](kestrova::QtBackend&) { return 0; });
}

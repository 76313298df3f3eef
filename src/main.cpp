// Mirvalet: certificates and evaluation reports for teachers, served to a
// browser window from the loopback interface.
#include "app/material.h"
#include "app/startup.h"
#include "platform/instance.h"

int main() {
  mirvalet::platform::prepareProcess();  // before any thread starts
  mirvalet::bindMaterial(mirvalet::embeddedMaterial());
  mirvalet::run();
  return 0;
}

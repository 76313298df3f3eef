// Mirvalet: certificates and evaluation reports for teachers, served to a
// browser window from the loopback interface.
#include "app/material.h"
#include "app/startup.h"

int main() {
  mirvalet::bindMaterial(mirvalet::embeddedMaterial());
  mirvalet::run();
  return 0;
}

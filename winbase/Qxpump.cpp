/*
 * Runs pending events through the data module's pump when one exists, else directly.
 */
#include "winbase/Qxpump.h"

#include <QCoreApplication>

#include "search/Qxdatamodule.h"

void PumpWindowMessages() {
  const auto run = [] { QCoreApplication::processEvents(); };
  if (TheDataModule) TheDataModule->PumpWindowMessages(run);
  else run();
}

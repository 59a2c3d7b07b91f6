// PumpWindowMessages: how every window lets pending messages run.
#pragma once

// The one way the windows let pending messages run: their handlers of the
// data module's events (a run's progress), their progress pages, a search's
// progress callback and every loop that keeps a window alive. Through the
// data module's pump (QXDataModule::PumpWindowMessages): an open
// transaction of a run is committed first, so a search that a message
// starts on the run's own thread (Find, Enter, the hot key) gets in at once
// instead of waiting for a commit only that thread could make. During a
// run's transaction the messages run at most every
// QXDataModule::kWindowPumpMs; without a data module they just run.
void PumpWindowMessages();

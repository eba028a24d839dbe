/*
 * Blocks the caller while fn runs, so fn may capture the caller's locals by reference.
 */
#include "production/gui_synchronizer.h"

#include "platform/blocking_call.h"

void QtGuiSynchronizer::Synchronize(const std::function<void()>& fn) { plat::CallBlockingOnThreadOf(&target_, fn); }

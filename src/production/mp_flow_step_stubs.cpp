// Optional steps of the library MP flow whose features this build does not
// hold yet. A checked step fails with its own text, so a run that asks for it
// never passes by accident; a feature's own file replaces its line here.
#include <QString>

#include "production/mp_flow_steps.h"
#include "production/port_worker.h"
#include "production/result_codes.h"

namespace {

bool NotBuilt(InitZelDiskThread& t, const char* step) {
    t.Context->ErrorCode = errorcode::kFlowNotAvailable;
    t.FlowFailText = QStringLiteral("%1 not built yet").arg(QLatin1String(step));
    t.ShowStepText(t.FlowFailText, 0, false);
    return false;
}

}  // namespace

void RunSlcNamespaceStep(InitZelDiskThread& t, int) { NotBuilt(t, "SLC namespace split"); }

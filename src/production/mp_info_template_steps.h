#pragma once
// The MP-info builder's steps of the Linux-tool export: the template's
// station-wide fields (mp_info_template_fields.h) filled from the current
// station settings and configuration, the loaded images and the window's texts.
#include <functional>

#include "production/linux_tool_export.h"
#include "production/mp_info_template_fields.h"

// What the window holds at the export (revision text, identifiers, MSID, the
// magnetic-table choice, the library and tool versions). The fields that come
// from the loaded images are filled by the steps themselves.
using MpInfoTemplateTextSource = std::function<MpInfoTemplateInputs()>;

// Both steps for one export request (LinuxExportRequest::templateSteps); an
// unset source gives empty texts. The source must outlive the request.
MpInfoTemplateSteps MakeMpInfoTemplateSteps(MpInfoTemplateTextSource texts = {});

#pragma once
// Layout tables of the main window's parameter page and of its floating panels.
#include <span>

#include "mainwindow/form_builder.h"

std::span<const form::Spec> ParameterPageLayout();
std::span<const form::Spec> FloatingPanelLayout();

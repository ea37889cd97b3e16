// Registers the factories of the maker's controls, and of the kit classes
// the kit leaves to the program, with the application's registry. Run once
// right after the application object is made, before any resource provider,
// UI definition or layout is loaded.
#pragma once

namespace SOUI {
class SApplication;
}

void RegisterControlFactories(SOUI::SApplication* app);

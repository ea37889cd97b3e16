#include "controls/ControlRegistration.h"

#include "controls/CZr5Button.h"
#include "controls/QeCheckButton.h"
#include "controls/QeComboBox.h"
#include "controls/QeProgress.h"
#include "controls/QeRadioButton.h"
#include "controls/QeSlider.h"
#include "controls/QeVuGroup.h"
#include "controls/QeVumeter.h"
#include "kit/SApplication.h"
#include "kit/SImageWnd.h"
#include "kit/SSkinScrollbar.h"

using namespace SOUI;

namespace {

// A temporary factory, handed by reference; the registry keeps its own clone.
// A key already taken keeps its first factory (the result is not examined).
template <class T>
void Register(SApplication* app)
{
    TplSObjectFactory<T> factory;
    app->RegisterFactory(factory, false);
}

}  // namespace

void RegisterControlFactories(SApplication* app)
{
    if (!app)
        return;
    Register<SGifPlayer>(app);
    Register<QeProgress>(app);
    Register<QeVumeter>(app);
    Register<QeVuGroup>(app);
    Register<QeSlider>(app);
    Register<QeComboBox>(app);
    Register<QeCheckButton>(app);
    Register<QeRadioButton>(app);
    Register<CZr5Button>(app);
    Register<SSkinGif>(app);
    Register<SSkinVScrollbar>(app);
    Register<SSkinNewScrollbar>(app);
}

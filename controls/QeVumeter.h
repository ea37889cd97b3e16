// The level meter: the maker's progress bar under its own tag.
#pragma once
#include "controls/QeProgress.h"

class QeVumeter : public QeProgress {
    SOUI_CLASS_NAME(QeVumeter, QeProgress, u"qevumeter")
};

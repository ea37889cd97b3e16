/*
 * Maps control names used in layouts to the numeric ids the code works with; start-up hands the
 * table to the kit through InitNamedID.
 */
#include "app/startup/NamedIdTable.h"

const std::vector<SOUI::SNamedIdEntry>& NamedIdTable()
{
    // A function-local static, built once on first call and valid for the program's life; names
    // stay in byte order, where capitals and '_' sort before lowercase letters, so "btnSwitch"
    // comes before "btn_close".
    static const std::vector<SOUI::SNamedIdEntry> table = {
        {u"_name_start", 65535},
        {u"btnCancel", 65547},
        {u"btnOK", 1},
        {u"btnSwitch", 65552},
        {u"btn_close", 65536},
        {u"btn_mood_stop", 7101},
        {u"button1st", 65553},
        {u"button2nd", 65554},
        {u"button3rd", 65555},
        {u"chk_enable_hotkey", 7102},
        {u"mood_animal", 65543},
        {u"mood_custom", 65544},
        {u"mood_effect", 65558},
        {u"mood_favorite", 65540},
        {u"mood_hotkey", 65539},
        {u"mood_human", 65542},
        {u"mood_zonghe", 65541},
        {u"moodwnd", 65537},
        {u"moodwndtab", 65538},
        {u"msgicon", 65550},
        {u"msgtext", 65551},
        {u"msgtitle", 65549},
        {u"progress_mood_play", 65545},
        {u"slider_mood_volume", 3325},
        {u"txt_hotkey_input", 65557},
        {u"txt_input", 65548},
        {u"txt_tip", 65556},
        {u"txt_title", 65546},
    };
    return table;
}

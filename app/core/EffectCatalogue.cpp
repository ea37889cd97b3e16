/*
 * Keeps the five built-in tabs as constant tables in pad order and maps an effect id to its entry.
 * Each tab owns a block of kEffectIdBlock ids that starts at its firstId, and the id's offset
 * within that block is the index into the tab's effects.
 */
#include "app/core/EffectCatalogue.h"

namespace {

// Row i has id firstId + i, so inserting or reordering rows moves the id, and so the saved hotkey,
// of every later row.
constexpr BuiltInEffect kHost[] = {
    {u"出场音效", u"Come to the stage", u"zcr_ccyx"},
    {u"尴尬1", u"Embarrass1", u"zcr_gg1"},
    {u"尴尬2", u"Embarrass2", u"zcr_gg2"},
    {u"欢呼尖叫", u"Cheers and screams", u"zcr_hhjj"},
    {u"欢呼掌声", u"Cheering applause", u"zcr_hhzs"},
    {u"么么哒", u"Sweet", u"zcr_mmd"},
    {u"小哄笑", u"Little laughter", u"zcr_xhx"},
    {u"邪恶的笑", u"Evil smile", u"zcr_xedx"},
    {u"轻微掌声", u"Slight applause", u"zcr_qwzs"},
};

// For example, "mc_fq" is id 3800 and "mc_yxjs" is id 3809.
constexpr BuiltInEffect kShout[] = {
    {u"风趣", u"Humour", u"mc_fq"},        {u"欢快音乐", u"Cheerful", u"mc_hkyy"},
    {u"机枪扫射", u"Gun", u"mc_jqss"},     {u"救护车", u"Ambulance", u"mc_jhc"},
    {u"紧张气氛", u"Nervous", u"mc_jzqf"}, {u"警车呼啸", u"Police car", u"mc_jchx"},
    {u"灭灯", u"Light off", u"mc_md"},     {u"亮灯", u"Light on", u"mc_ld"},
    {u"前奏音效", u"Prelude", u"mc_qzyx"}, {u"游戏结束", u"Game over", u"mc_yxjs"},
};

constexpr BuiltInEffect kFunny[] = {
    {u"暴笑声", u"Bursts laughter", u"gx_bxs"},
    {u"哆啦A梦", u"Doraemon", u"gx_dlam"},
    {u"尴尬声", u"Embarrassing sound", u"gx_ggs"},
    {u"搞笑1", u"Funny1", u"gx_gx1"},
    {u"搞笑2", u"Funny2", u"gx_gx2"},
    {u"搞笑狗叫", u"Funny dog barks", u"gx_gxgj"},
    {u"滑跤", u"Slip", u"gx_hj"},
    {u"奸笑", u"Sinister smile", u"gx_jx"},
    {u"警笛", u"Siren", u"gx_jd"},
    {u"沮丧", u"Sad", u"gx_js"},
    {u"狼叫声", u"Wolf", u"gx_ljs"},
    {u"母鸡下蛋", u"Hen chuckle", u"gx_mjxd"},
    {u"鸟叫声", u"Cheep", u"gx_njs"},
    {u"牛叫声", u"Bellow", u"gx_niujs"},
    {u"刷牙齿", u"Brush teeth", u"gx_syc"},
    {u"猪叫声", u"Oink", u"gx_zjs"},
};

constexpr BuiltInEffect kPeople[] = {
    {u"打饱嗝", u"Burp", u"rl_dbg"},
    {u"鞭打", u"Whip", u"rl_deg"},
    {u"打呼噜", u"Snore", u"rl_dhl"},
    {u"打人拳声", u"Punch", u"rl_drqs"},
    {u"哆嗦声音", u"Tremble", u"rl_dssy"},
    {u"咳嗽声", u"Cough", u"rl_kss"},
    {u"男飞吻", u"Men kiss", u"rl_nfw"},
    {u"男孩哭声", u"Boy's crying ", u"rl_bhks"},
    {u"女飞吻", u"Women kiss", u"rl_gfw"},
    {u"女孩哭声", u"Girl's crying", u"rl_nhks"},
    {u"女亲嘴", u"Kiss", u"rl_nqz"},
    {u"女人哭声", u"Women's crying", u"rl_nrks"},
    {u"婴儿哭声", u"Baby's crying", u"rl_yrks"},
    {u"婴儿笑声", u"Baby's laughter", u"rl_yexs"},
    {u"宝宝兴奋", u"Happy baby", u"gx_bbxf"},
    {u"傻笑声", u"Smirk", u"gx_sxs"},
};

constexpr BuiltInEffect kLife[] = {
    {u"电话铃声", u"Ring", u"sh_dhls"},
    {u"发动机音", u"Motor", u"sh_fdjy"},
    {u"防盗器", u"Burglar alarm", u"sh_fdq"},
    {u"鼓声", u"Drum", u"sh_gs"},
    {u"雷电声", u"Thunder and lightning", u"sh_lds"},
    {u"摩托车", u"Motorcycle", u"sh_mtc"},
    {u"敲键盘", u"Typing", u"sh_qjp"},
    {u"敲门声", u"Knock", u"sh_qms"},
    {u"散弹枪", u"Scattergun", u"sh_sdq"},
    {u"手枪声", u"Pistol", u"sh_sqs"},
};

// The firstId values are the EFFECT_ID constants, 200 apart, which gives each tab its own block:
// HOST 3600..3799, up to LIFE 4400..4599.
constexpr BuiltInTab kTabs[kBuiltInTabCount] = {
    {EFFECT_ID_HOST, u"mood_hotkey", u"主持专用", u"Host", kHost},
    {EFFECT_ID_SHOUT, u"mood_favorite", u"喊麦专用", u"MC", kShout},
    {EFFECT_ID_FUNNY, u"mood_zonghe", u"搞笑类", u"Humor", kFunny},
    {EFFECT_ID_PEOPLE, u"mood_human", u"人物类", u"Human", kPeople},
    {EFFECT_ID_LIFE, u"mood_animal", u"生活类", u"Living", kLife},
};

// The static_assert pins the row counts, so adding or removing an effect fails to compile until
// the count here is changed.
static_assert(std::size(kHost) == 9 && std::size(kShout) == 10 && std::size(kFunny) == 16 && std::size(kPeople) == 16 &&
              std::size(kLife) == 10);

}  // namespace

// The span views the static array, so it stays valid for the whole run.
std::span<const BuiltInTab> BuiltInEffectTable()
{
    return kTabs;
}

const BuiltInEffect* FindBuiltInEffect(int effectId)
{
    // The first tab whose block holds the id decides the result; later tabs are not checked.
    for (const BuiltInTab& tab : kTabs) {
        // For example, 4005 gives row 405 for HOST and row 205 for SHOUT, both out of block, then
        // row 5 for FUNNY, which is "gx_gxgj". For 3620, row 20 lies in HOST's block but past its
        // 9 rows, so the result is nullptr at once.
        const int row = effectId - tab.firstId;
        if (row >= 0 && row < kEffectIdBlock)
            return row < static_cast<int>(tab.effects.size()) ? &tab.effects[row] : nullptr;
    }
    // This covers ids below 3600 or above 4599, custom ids 6000..6999 among them.
    return nullptr;
}

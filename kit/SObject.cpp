/*
 * Applies the "name" and "id" attributes. InitFromXml feeds every XML attribute through the
 * virtual SetAttribute, ignoring unknown ones, and then calls OnInitFinished.
 */
#include "kit/SObject.h"

namespace SOUI {

bool SObject::SetAttribute(const WString& name, const WString& value, bool)
{
    if (name == u"name") {
        m_name = value;
        return true;
    }
    if (name == u"id") {
        m_id = ToInt(value);
        return true;
    }
    return false;
}

bool SObject::InitFromXml(pugi::xml_node node)
{
    for (auto a : node.attributes())
        SetAttribute(U16(a.name()), U16(a.value()), true);
    OnInitFinished(node);
    return true;
}

}  // namespace SOUI

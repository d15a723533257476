#include "app/translation.h"

#include "app/language_pack.h"

#include <QResource>

using namespace Qt::StringLiterals;

namespace {

// Lives for the whole process and is used on the GUI thread only.
LanguagePack &Pack()
{
    static LanguagePack pack;
    return pack;
}

} // namespace

bool LoadLanguagePack()
{
    Pack().Clear();
    const QResource resource(u":/language/pt_BR.lng"_s);
    if (!resource.isValid())
        return false;
    // An uncompressed resource comes back as raw data over the executable's own bytes.
    const QByteArray data = resource.uncompressedData();
    return !data.isEmpty() && Pack().Load(data);
}

QString Translate(const QString &text)
{
    const QString *translation = FindTranslation(text);
    return translation ? *translation : text;
}

const QString *FindTranslation(const QString &text)
{
    return text.isNull() ? nullptr : Pack().Find(text);
}

bool IsRightToLeft()
{
    return Pack().IsRightToLeft();
}

void FreeLanguagePack()
{
    Pack().Clear();
}

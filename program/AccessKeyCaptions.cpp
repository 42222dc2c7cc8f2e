/*
 * Gives a window's captions their access keys as one group and sets them on the named children.
 */
#include "AccessKeyCaptions.h"

#include "AccessKeys.h"
#include "EightBitText.h"

#include <QWidget>

void SetCaptionsWithAccessKeys(QWidget& window, const std::vector<std::pair<const char*, std::string>>& captions)
{
    std::vector<std::string> texts;
    for (const auto& caption : captions)
        texts.push_back(caption.second);
    // Keeps order and count, so an index means the same caption in both lists.
    const std::vector<std::string> keyed = WithAccessKeys(texts);
    // Buttons and labels alike have the "text" property.
    for (std::size_t i = 0; i < keyed.size(); ++i)
        window.findChild<QWidget*>(captions[i].first)->setProperty("text", EightBitText(keyed[i]));
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormLanguage.h"

#include <QFont>

#include "Catalogue.h"

FormLanguage::FormLanguage(QString form) : m_form(std::move(form)) {}

void FormLanguage::BindCaption(const QString& component,
                               std::function<void(const QString&)> setter) {
    m_captions.push_back({component, std::move(setter)});
}

void FormLanguage::BindFont(const QString& component, QWidget* widget, int designPixelSize) {
    FontBinding binding{component, widget, std::nullopt, std::nullopt, std::nullopt};
    if (designPixelSize > 0) {
        binding.pixelSize = designPixelSize;
        binding.designPixelSize = designPixelSize;
    }
    m_fonts.push_back(binding);
}

void FormLanguage::BindItems(const QString& component,
                             std::function<void(const QStringList&)> setter) {
    m_items.push_back({component, std::move(setter)});
}

void FormLanguage::BindItemText(const QString& component,
                                std::function<void(const QString&)> setter) {
    m_itemTexts.push_back({component, std::move(setter)});
}

void FormLanguage::ApplyDesign() {
    Apply(1);
}

bool FormLanguage::SetActiveLanguage(int language) {
    if (language == m_language || language < 1 || language > Catalogue::kLanguages) {
        return false;
    }
    Apply(language);
    return true;
}

int FormLanguage::PointsToPixels(int points) {
    // Rounded to the nearest pixel, as the layout was drawn: 8 pt is 11 px, 10 pt 13 px, 12 pt 16
    // px.
    return (points * 96 + 36) / 72;
}

void FormLanguage::Apply(int language) {
    m_language = language;
    const Catalogue& catalogue = Catalogue::Builtin();
    for (const TextBinding& binding : m_captions) {
        const QString text = catalogue.Caption(m_form, binding.component, language);
        if (!text.isEmpty()) {
            binding.setter(text);
        }
    }
    for (const ItemsBinding& binding : m_items) {
        const QStringList items = catalogue.Items(m_form, binding.component, language);
        if (!items.isEmpty()) {
            binding.setter(items);
        }
    }
    for (const TextBinding& binding : m_itemTexts) {
        const QString text = catalogue.ItemText(m_form, binding.component, language);
        if (!text.isEmpty()) {
            binding.setter(text);
        }
    }
    for (FontBinding& binding : m_fonts) {
        const Catalogue::FontSetting font = catalogue.Font(m_form, binding.component, language);
        if (!font.name.isEmpty()) {
            binding.family = font.name;
        }
        if (font.pointSize > 0) {
            binding.pixelSize = PointsToPixels(font.pointSize);
        } else if (binding.designPixelSize) {
            binding.pixelSize = binding.designPixelSize;
        }
        SetFont(binding);
    }
}

void FormLanguage::SetFont(const FontBinding& binding) {
    // Only what the catalogue or the design gave is set on the widget, so that whatever else
    // (the family of a button, say) keeps following the form's font.
    QFont font;
    if (binding.family) {
        font.setFamily(*binding.family);
    }
    if (binding.pixelSize) {
        font.setPixelSize(*binding.pixelSize);
    }
    binding.widget->setFont(font);
}

QString CaptionAsName(const QString& caption) {
    QString name;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // "&&" stands for one '&'; a single one marks the mnemonic.
        if (caption.at(i) == QChar('&') && i + 1 < caption.size()) {
            ++i;
        }
        name += caption.at(i);
    }
    name = name.trimmed();
    // The ASCII colon and the full-width one of the Chinese captions.
    while (name.endsWith(QChar(':')) || name.endsWith(QChar(0xFF1A))) {
        name.chop(1);
    }
    return name.trimmed();
}

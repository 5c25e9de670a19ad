#include "settings/services/DiscoverySection.h"

#include "l10n/TextLookup.h"
#include "settings/SettingsLabel.h"
#include "widgets/Divider.h"
#include "widgets/Palette.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

DiscoverySection::DiscoverySection(const QList<DiscoveredProject> &projects, const IsAdded &isAdded, QWidget *parent)
    : SettingsSection(localized(QStringLiteral("discovery.title")), parent)
{
    setObjectName(QStringLiteral("discovery-section"));
    for (qsizetype i = 0; i < projects.size(); ++i) {
        const DiscoveredProject &project = projects.at(i);
        auto *line = new QHBoxLayout;
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = new SettingsLabel(project.name, SettingsFonts::sized(this, 12, QFont::Medium), SettingsLabel::primary(), box());
        name->setElided(true);
        texts->addWidget(name);
        auto *command = new SettingsLabel(project.startCommand + QStringLiteral(" \u2014 :") + QString::number(project.port),
                                          SettingsFonts::mono(10), SettingsLabel::secondary(), box());
        command->setElided(true);
        texts->addWidget(command);
        auto *source = new SettingsLabel(project.source, SettingsFonts::sized(this, 10), SettingsLabel::tertiary(), box());
        texts->addWidget(source);
        line->addLayout(texts, 1);
        if (isAdded(project)) {
            auto *added = new SettingsLabel(localized(QStringLiteral("discovery.added")), SettingsFonts::caption(this),
                                            [](const QPalette &p) { return Palette::green().resolve(p); }, box());
            added->setObjectName(QStringLiteral("discovery-added-") + project.path);
            line->addWidget(added);
        } else {
            auto *add = new QPushButton(localized(QStringLiteral("common.add")), box());
            add->setObjectName(QStringLiteral("discovery-add-") + project.path);
            add->setAccessibleName(localized(QStringLiteral("discovery.addProject"), {project.name}));
            add->setDefault(true);
            add->setAutoDefault(false);
            connect(add, &QPushButton::clicked, this, [this, project] { Q_EMIT addRequested(project); });
            line->addWidget(add);
        }
        addLayout(line);
        if (i + 1 < projects.size())
            addWidget(new Divider(Qt::Horizontal, box()));
    }
    auto *dismissLine = new QHBoxLayout;
    dismissLine->addStretch();
    auto *dismiss = new QPushButton(localized(QStringLiteral("discovery.dismiss")), box());
    dismiss->setObjectName(QStringLiteral("discovery-dismiss"));
    dismiss->setAutoDefault(false);
    connect(dismiss, &QPushButton::clicked, this, &DiscoverySection::dismissRequested);
    dismissLine->addWidget(dismiss);
    addLayout(dismissLine);
}

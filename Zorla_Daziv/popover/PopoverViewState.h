#pragma once

#include <QObject>
#include <QSet>
#include <QUuid>

#include <optional>

// What the popover's pages show and how, shared by the popover and its
// window form: whether it is widened for the statistics, the log page's
// source and the timeline's filters. Nothing here outlives the program.
// Every setter signals only when the value changes.
class PopoverViewState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    // The log page's source; none shows every service.
    const std::optional<QUuid> &selectedLogServiceId() const { return m_selectedLogServiceId; }
    void setSelectedLogServiceId(const std::optional<QUuid> &id);

    // The timeline's filters; an empty set lets every one pass.
    const QSet<QUuid> &selectedTimelineServiceIds() const { return m_selectedTimelineServiceIds; }
    void setSelectedTimelineServiceIds(const QSet<QUuid> &ids);
    const QSet<QUuid> &selectedTimelineRuleIds() const { return m_selectedTimelineRuleIds; }
    void setSelectedTimelineRuleIds(const QSet<QUuid> &ids);

Q_SIGNALS:
    void expandedChanged();
    void selectedLogServiceIdChanged();
    void selectedTimelineServiceIdsChanged();
    void selectedTimelineRuleIdsChanged();

private:
    bool m_expanded = false;
    std::optional<QUuid> m_selectedLogServiceId;
    QSet<QUuid> m_selectedTimelineServiceIds;
    QSet<QUuid> m_selectedTimelineRuleIds;
};

/*
 * Wraps a TickTickFocusHook as a FocusTaskSource by filling each callback with a lambda that holds
 * the hook through a QPointer. Once the hook is destroyed, refresh and select do nothing,
 * isAvailable answers false, tasks answers an empty list, and selected and problem answer nothing.
 * Tasks are copied field by field (id, projectID, title) in both directions.
 */
#include "app/FocusTasks.h"

#include <QPointer>

#include "ticktick/TickTickFocusHook.h"

namespace tw {

namespace {

FocusTask toFocusTask(const TickTickTask& task) {
    return FocusTask{task.id, task.projectID, task.title};
}

TickTickTask toTickTickTask(const FocusTask& task) {
    return TickTickTask{task.id, task.projectID, task.title};
}

}  // namespace

FocusTaskSource focusTaskSource(TickTickFocusHook* hook) {
    // Every lambda captures this copy, so the source may outlive the hook.
    const QPointer<TickTickFocusHook> weak(hook);
    FocusTaskSource source;
    source.refresh = [weak] {
        if (weak) weak->refresh();
    };
    source.isAvailable = [weak] { return weak && weak->isAvailable(); };
    source.tasks = [weak] {
        std::vector<FocusTask> tasks;
        if (!weak) return tasks;
        for (const TickTickTask& task : weak->tasks()) tasks.push_back(toFocusTask(task));
        return tasks;
    };
    source.selected = [weak]() -> std::optional<FocusTask> {
        if (!weak || !weak->selectedTask()) return std::nullopt;
        return toFocusTask(*weak->selectedTask());
    };
    source.select = [weak](const std::optional<FocusTask>& task) {
        if (!weak) return;
        weak->select(task ? std::optional<TickTickTask>(toTickTickTask(*task)) : std::nullopt);
    };
    source.problem = [weak]() -> std::optional<QString> {
        return weak ? weak->lastError() : std::nullopt;
    };
    return source;
}

}  // namespace tw

// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingActionSelection.h"

#include "ProductSession.h"

// Finds the selected recording afresh by its id, and yields nothing during an account transition
// or once the Library generation has moved on. Exporting relies on this lookup both before and
// after the destination is chosen, so an outdated selection writes nothing.
std::optional<RecordingItem> RecordingActionSelection::recording(const ProductSession &session) const
{
    if (session.isAccountTransitioning() || session.libraryActionGeneration() != generation)
        return std::nullopt;
    for (const RecordingItem &item : session.recordings()) {
        if (item.id == recordingID)
            return item;
    }
    return std::nullopt;
}

bool RecordingActionSelection::exportRecording(const ProductSession &session, const DestinationChooser &chooseDestination,
                                               const TranscriptWriter &write) const
{
    const std::optional<RecordingItem> chosen = recording(session);
    if (!chosen || chosen->text().isEmpty())
        return false;
    const std::optional<QString> destination = chooseDestination(*chosen);
    if (!destination)
        return false;
    // The chooser ran the event loop: the Library may have moved on meanwhile.
    const std::optional<RecordingItem> current = recording(session);
    if (!current || current->text().isEmpty())
        return false;
    // Writes the item found after the choice, so text changed meanwhile is exported as it now
    // stands; a failed write throws to the caller.
    write(*current, *destination);
    return true;
}

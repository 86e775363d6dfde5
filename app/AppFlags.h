#pragma once

// The application-wide flags every window reads: edit or presentation mode, the abort request of
// long operations (Escape, closing the window) and whether one is running. Main thread only.
struct AppFlags
{
    bool editMode = true;
    bool abortRequested = false;
    bool longOperationRunning = false;

    bool PresentationMode() const { return !editMode; }

    static AppFlags& Get()
    {
        static AppFlags flags;
        return flags;
    }
};

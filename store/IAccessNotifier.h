#pragma once

// Told when a database step finds the file busy, locked, unreadable or corrupt. The application
// shows the "not accessible" message; the command line prints it; tests count the calls.
class IAccessNotifier
{
public:
    virtual ~IAccessNotifier() = default;
    virtual void OnDatabaseNotAccessible(int resultCode) = 0;
};

#pragma once

// How the connection alarm tile looks after a liveness change.
struct ConnectionTileState {
    bool restoreStroke = false; // stroke back to powder blue: the device has just been heard
    bool glowEnabled = false;
    bool tileEnabled = false;
    bool animationEnabled = false;

    bool operator==(const ConnectionTileState&) const = default;
};

// The connection tile on screen. Called on the UI thread only.
class IConnectionView {
public:
    virtual ~IConnectionView() = default;
    virtual void ShowConnectionTile(const ConnectionTileState& state) = 0;
};

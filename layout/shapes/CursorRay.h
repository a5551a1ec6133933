#pragma once
// The cursor as the layout view hands it on: a direction toward the viewer and the point where
// the ray meets height 0.

struct CursorRay {
    float dx = 0.0f, dy = 0.0f, dz = 1.0f;   // direction toward the viewer
    float x = 0.0f, y = 0.0f;                // ground point (height 0)

    // The point of the ray at height h: (x + dx h / dz, y + dy h / dz).
    void PointAt(float h, float& px, float& py) const
    {
        px = dz != 0.0f ? x + dx * h / dz : x;
        py = dz != 0.0f ? y + dy * h / dz : y;
    }
};

#pragma once

// Makes the toolbar catalogue draw its images from the application's icon set: symbol items from
// the symbol images, the others from the application's named images. Called once at start-up.
namespace velto::foundation {

void installToolbarImageResolver();

} // namespace velto::foundation

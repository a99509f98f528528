#pragma once

class QMRZNHelper;

// Registers the application's services that the external-folders windows call.
void wireExternalTree(QMRZNHelper &helper);

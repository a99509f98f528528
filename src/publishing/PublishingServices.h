#pragma once

// Start-up of the publishing services: registers the archive classes of the service records and
// publication records, so that lists and archives holding them can be read. The application calls
// it once, before the first service list is read. It also gives every document window its publish
// commands and registers the publish sheets built here. The menus and windows that list the services
// (the main menu's publishing service manager, the document windows' and export sheet's service
// lists) take the manager from the application controller and observe
// kQMRPublishingServiceManagerServicesDidChanged.
void registerPublishingServices();

// Registers the service dialogs built here with PublishingServiceDialogs (part of
// registerPublishingServices()).
void registerPublishingServiceDialogs();

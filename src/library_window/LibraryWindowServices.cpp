#include "library_window/LibraryWindowServices.h"

LibraryWindowServices &LibraryWindowServices::shared()
{
    static LibraryWindowServices services;
    return services;
}

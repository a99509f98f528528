/*
 * Holds the process-wide image-upload services in a function-local static, which starts null and
 * is replaced by each setShared call.
 */
#include "publishing/services/ImageUploadServices.h"

namespace {

std::shared_ptr<ImageUploadServices> &registered()
{
    static std::shared_ptr<ImageUploadServices> services;
    return services;
}

} // namespace

void ImageUploadServices::setShared(std::shared_ptr<ImageUploadServices> services)
{
    registered() = std::move(services);
}

std::shared_ptr<ImageUploadServices> ImageUploadServices::shared()
{
    return registered();
}

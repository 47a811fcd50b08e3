/*
 * Wraps one image list handle that is created when an image is first added or Handle() is called.
 * handle_ and share_ together decide ownership: a list made here or taken with share false is
 * destroyed on replacement, resizing or destruction, while a shared one is merely let go. The Add
 * methods go through Handle() and return -1 for a null or unloadable image.
 */
#include "platform/ui/ImgList.h"

namespace qd {

TImageList::TImageList(TComponent* owner) : TComponent(owner) {}

TImageList::~TImageList() {
    if (handle_ && !share_) ImageList_Destroy(handle_);
}

HIMAGELIST TImageList::Handle() {
    if (!handle_) {
        handle_ = ImageList_Create(width_, height_, ILC_COLOR32 | ILC_MASK, 4, 4);
        share_ = false;
    }
    return handle_;
}

// Dropping the handle makes the next Handle() call create an empty list of the new size.
void TImageList::SetSize(int width, int height) {
    if (handle_ && !share_) ImageList_Destroy(handle_);
    handle_ = nullptr;
    width_ = width;
    height_ = height;
}

void TImageList::SetHandle(HIMAGELIST list, bool share) {
    // Passing the current handle again must not destroy it.
    if (handle_ && !share_ && handle_ != list) ImageList_Destroy(handle_);
    handle_ = list;
    share_ = share;
    if (list) ImageList_GetIconSize(list, &width_, &height_);
}

int TImageList::Count() const { return handle_ ? ImageList_GetImageCount(handle_) : 0; }

int TImageList::AddIcon(HICON icon) { return icon ? ImageList_AddIcon(Handle(), icon) : -1; }

int TImageList::Add(HBITMAP image, HBITMAP mask) { return image ? ImageList_Add(Handle(), image, mask) : -1; }

int TImageList::AddMasked(HBITMAP image, COLORREF maskColor) {
    return image ? ImageList_AddMasked(Handle(), image, maskColor) : -1;
}

int TImageList::AddIconResource(HINSTANCE instance, const char* name) {
    auto icon = static_cast<HICON>(LoadImageA(instance, name, IMAGE_ICON, width_, height_, 0));
    if (!icon) return -1;
    int i = AddIcon(icon);
    DestroyIcon(icon);
    return i;
}

int TImageList::AddBitmapResource(HINSTANCE instance, const char* name) {
    auto bmp = static_cast<HBITMAP>(LoadImageA(instance, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!bmp) return -1;
    BITMAP info{};
    GetObjectA(bmp, sizeof info, &info);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    COLORREF mask = GetPixel(dc, 0, info.bmHeight - 1);
    // The bitmap must leave the device context before the image list can use it.
    SelectObject(dc, old);
    DeleteDC(dc);
    int i = AddMasked(bmp, mask);
    DeleteObject(bmp);
    return i;
}

void TImageList::Clear() {
    if (handle_) ImageList_RemoveAll(handle_);
}

}  // namespace qd

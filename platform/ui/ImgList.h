// Image lists (HIMAGELIST), owned unless shared.
#pragma once

#include "platform/ui/Controls.h"

namespace qd {

class TImageList : public TComponent {
public:
    explicit TImageList(TComponent* owner);
    ~TImageList() override;
    std::string ClassName() const override { return "TImageList"; }

    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetSize(int width, int height);  // clears the list
    int Count() const;
    // Each returns the index of the new image.
    int AddIcon(HICON icon);               // the icon is copied
    int Add(HBITMAP image, HBITMAP mask);  // the bitmaps are copied
    int AddMasked(HBITMAP image, COLORREF maskColor);
    // An ICON resource, or a BITMAP resource masked by its bottom-left pixel's colour.
    int AddIconResource(HINSTANCE instance, const char* name);
    int AddBitmapResource(HINSTANCE instance, const char* name);
    void Clear();

    // The list; created on first use.
    HIMAGELIST Handle();
    // Takes a list made elsewhere; with share the list is not destroyed here.
    void SetHandle(HIMAGELIST list, bool share);
    bool ShareImages() const { return share_; }

private:
    HIMAGELIST handle_ = nullptr;
    int width_ = 16, height_ = 16;
    bool share_ = false;
};

}  // namespace qd

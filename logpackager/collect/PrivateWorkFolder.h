#pragma once
// A fresh folder only the user can enter (mkdtemp, mode 0700), removed with everything in
// it when the object goes. The staging folder and the temporary archive live here, never
// at a name another user could guess or take first.
#include <optional>
#include <string>

class PrivateWorkFolder {
public:
    // Creates "<parent>/logpackager-XXXXXX". None when it cannot be made. A parent that
    // was itself made for this run only (`disposableParent`) goes too, once it is empty.
    static std::optional<PrivateWorkFolder> create(const std::string& parentFolder, bool disposableParent = false);

    PrivateWorkFolder(PrivateWorkFolder&& other) noexcept;
    PrivateWorkFolder& operator=(PrivateWorkFolder&& other) noexcept;
    PrivateWorkFolder(const PrivateWorkFolder&) = delete;
    PrivateWorkFolder& operator=(const PrivateWorkFolder&) = delete;
    ~PrivateWorkFolder();

    const std::string& path() const { return path_; }
    // Removes the folder and its contents now; later calls do nothing.
    void remove();

private:
    PrivateWorkFolder(std::string path, std::string disposableParent)
        : path_(std::move(path)), disposableParent_(std::move(disposableParent)) {}
    std::string path_;
    std::string disposableParent_;
};

/*
 * Keeps the fixed table of models and finds a row by its number; the returned pointer is into
 * static storage, so callers never free it.
 */
#include "agent/config/agent_config.hpp"

#include <array>

namespace vorlo::agent {

namespace {

constexpr std::array<ModelRow, 7> kModels{{
    {1, "Vorlo ULMET ", "CP210", RotationKind::None, "/howto_eng.php"},
    {2, "Vorlo TAMSO ", "CH340", RotationKind::Oled, "/howto_eng.php"},
    {3, "Vorlo VASK/Morrow/Lenta ", "CP210", RotationKind::Tft, "/howto_vask.php"},
    {4, "Vorlo PERRIN ", "CP210", RotationKind::None, "/howto_eng.php"},
    {5, "Vorlo TAMSO ", "CH340", RotationKind::None, "/howto_eng.php"},
    {6, "Vorlo FENN", "CH340", RotationKind::None, "/howto_eng.php"},
    {7, "Vorlo Torro", "CH340", RotationKind::None, "/howto_eng.php"},
}};

}  // namespace

const ModelRow* model_row(int model) {
    for (const auto& row : kModels) {
        if (row.model == model) {
            return &row;
        }
    }
    // read_clientconfig turns this null into a config fault, so model 8 is refused and
    // config.model stays unchanged.
    return nullptr;
}

}  // namespace vorlo::agent

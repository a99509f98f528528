#pragma once

// The commands a cell field of the table editor sends to its controller (its shortcuts, Escape
// and typing).
class QMREditorTableEditVCInfo
{
public:
    virtual ~QMREditorTableEditVCInfo() = default;

    virtual void addNewRow() = 0;
    virtual void addNewCol() = 0;
    virtual void removeRow() = 0;
    virtual void removeCol() = 0;
    virtual void alignmentLeft() = 0;
    virtual void alignmentRight() = 0;
    virtual void alignmentCenter() = 0;
    virtual void nextTextInput() = 0;
    virtual void closeVC() = 0;
    virtual void insertMarkdown() = 0;
    virtual void upateTableLayoutOnly() = 0;
};
